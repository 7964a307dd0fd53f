#pragma once

// Whether another of the member's vehicles already carries a plate: asked before a save, so that
// one vehicle is not entered twice by mistake.

#include "database.h"

#include <optional>

namespace vehicle {

// The lowest record number of the member's vehicles with this plate other than `self` (none for
// a vehicle not stored yet); nothing when there is none. An empty plate matches nothing. A failed
// read has been reported.
DbResult<std::optional<qlonglong>> otherVehicleWithPlate(Database& db, const QString& plate,
                                                         const QString& companyCode,
                                                         std::optional<qlonglong> self);

}  // namespace vehicle
