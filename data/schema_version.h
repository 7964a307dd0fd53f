#pragma once

#include <QString>

// The version of the tables this program knows; db/upgrade.sql brings older databases to it.
inline constexpr int kSchemaVersion = 7;

// What to tell the user about a database of `found` version (0 when it has no version table);
// empty when it is the one this program knows.
QString schemaVersionMessage(int found);
