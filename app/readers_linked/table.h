#pragma once
// The one table of the readers, in whichever program or module holds them.

#include "app/readers/readers.h"

namespace lr {

const Readers& reader_table();

}  // namespace lr
