#pragma once

class QWidget;

// Moves a window to the middle of the screen it is on (the primary screen before it is shown).
void centreOnScreen(QWidget* window);
