#pragma once

#include "database.h"

// Adds a member row with the given columns (names of KULLANICILAR, values bound) and, in the
// same transaction, sets its codes (SIRKETKODU, KULLANICIKODU, USERKOD) to the record number
// the database assigned. Returns that number.
DbResult<qulonglong> insertMember(Transaction& transaction, const Bindings& columns);
