#pragma once

#include <QVariantMap>

namespace documents {

// A made-up vehicle that shows a template's fields in the designer when the editor has no
// vehicle loaded. Values have the types the database gives them.
QVariantMap sampleVehicle(const QString& companyCode, const QString& memberName);

}  // namespace documents
