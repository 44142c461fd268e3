#pragma once

#include "platform/WinSock.h"
#include "tests/support/Seams.h"

// The resolver behind host lookups, set for one scope (see ScopedSeam).
using LookupSeam = ScopedSeam<winsock::LookupFunction, winsock::setLookupFunction>;
using AddressLookupSeam = ScopedSeam<winsock::AddressLookupFunction, winsock::setAddressLookupFunction>;
