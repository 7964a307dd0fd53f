#pragma once

#include <QStringList>

// Suggestions of the registration window's choice boxes, in the order the boxes show them; each
// list ends with one empty entry. They are compiled into the program from members/lists/.
QStringList provinceChoices();
QStringList countryChoices();
QStringList districtChoices();
// The district suggestions once a province is chosen: that province's districts first, in
// Turkish alphabetical order, then the rest of the list as districtChoices() has it. A name the
// province list has no districts for (AMMAN, an empty box, free text) gives districtChoices().
QStringList districtChoicesFor(const QString& province);

// Turkish alphabetical order, as the district list is sorted: a blank before any letter, I before
// İ, G before Ğ. Negative, zero or positive like QString::compare.
int compareTurkish(const QString& a, const QString& b);
