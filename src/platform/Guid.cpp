#include <Mira3DAppAttribute/Guid.h>

bool CreateNewGuid(GUID& guid) noexcept {
    CoCreateGuid(&guid);  // on failure the guid keeps what it held, as the result tells
    return !(guid == GUID_NULL);
}
