#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

// Puts a test program under Turkish regional settings, with its own configuration and data
// folders, so that nothing of the user running the tests is read or changed.
void initTestEnvironment();

// Runs `action`, which opens a modal window; that window is handed to `handle` and closed.
// Returns the window's class name, or an empty text when none opened.
QString runWithModal(const std::function<void()>& action,
                     const std::function<void(QWidget*)>& handle = {});
