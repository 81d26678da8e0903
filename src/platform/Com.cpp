/*
 * COM setup does nothing here; initialising always reports Ok.
 */
#include "Com.h"

namespace platform {

ComResult comInitialize()
{
    return ComResult::Ok;
}

void comUninitialize()
{}

} // namespace platform
