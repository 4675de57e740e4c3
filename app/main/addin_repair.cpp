#include "app/main/addin_repair.h"

namespace lr {

void repair_outlook_addin_registration() {}

}  // namespace lr
