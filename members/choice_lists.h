#pragma once

#include <QStringList>

// Suggestions of the registration window's choice boxes, in the order the boxes show them; each
// list ends with one empty entry. They are compiled into the program from members/lists/.
QStringList provinceChoices();
QStringList countryChoices();
QStringList districtChoices();

// Turkish alphabetical order, as the district list is sorted: a blank before any letter, I before
// İ, G before Ğ. Negative, zero or positive like QString::compare.
int compareTurkish(const QString& a, const QString& b);
