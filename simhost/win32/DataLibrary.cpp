// REDIVEZU.dll as the simulated host provides it: the data library function,
// serving whichever host registered with SimDataLibraryServe.
#include <Mira3DAppAttribute/HostPlatform.h>

namespace {
DataLibraryFunction served = nullptr;
}

extern "C" __declspec(dllexport) void SimDataLibraryServe(DataLibraryFunction function) { served = function; }

extern "C" __declspec(dllexport) GUID
    _179D7898_1F22_124C_A128_29906919981D(const GUID& classId, const GUID& operationId, GUID& slot) {
    return served ? served(classId, operationId, slot) : GUID_NULL;
}
