#pragma once

#include <QString>
#include <optional>

class SqlLink;

// The version of the tables this program knows; db/upgrade.sql brings older databases to it.
inline constexpr int kSchemaVersion = 8;

// What to tell the user about a database of `found` version (0 when it has no version table);
// empty when it is the one this program knows.
QString schemaVersionMessage(int found);

// What to tell the user when the server's history trigger was made from another shape of the
// vehicle table than it has now (an administrator changed its columns since the upgrade).
QString historyTriggerMessage();

// Asks the database of `link` (the base tables or a member schema) for its version and, when it
// is the one this program knows, whether its history trigger still matches the vehicle table.
// The notice to show, empty when there is nothing to say; nullopt when the question itself
// failed for another reason (the next statement meets the same trouble).
std::optional<QString> schemaNotice(SqlLink& link);
