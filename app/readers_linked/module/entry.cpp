// The entry point of lorva-rudizodod-readers.so, which the light program
// looks up after loading it (kReadersEntry).
#include "app/readers_linked/table.h"

extern "C" __attribute__((visibility("default"))) const lr::Readers* lr_readers_entry() { return &lr::reader_table(); }
