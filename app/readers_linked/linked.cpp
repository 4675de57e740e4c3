// readers() of a program that links the readers in.
#include "app/readers_linked/table.h"

namespace lr {

Expected<const Readers*> readers() { return &reader_table(); }

}  // namespace lr
