#pragma once

#include <QDate>
#include <QString>

class Database;

// The stock a new local database's demo member starts with, so that a first start shows the
// list, the editor, the documents and the coming dates at work: about 25 vehicles stored
// through the editor's own insert, a few of them with pictures the program draws itself, some
// sold, and insurance and inspection dates around `today`. Stops at the first failure, with
// its text in `error`.
bool addSampleStock(Database& db, const QString& companyCode, const QString& user,
                    const QDate& today, QString* error);

// How many vehicles addSampleStock stores, and how many of them get a picture.
int sampleStockSize();
int sampleStockPictures();
