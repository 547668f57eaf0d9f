#include <Mira3DAppAttribute/Guid.h>

// CoCreateGuid is ole32's own; these give its text calls the char16_t form.

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) noexcept {
    if (!clsid) return E_INVALIDARG;
    // ole32 answers S_OK for null text, and treats text without a brace as a
    // ProgID to look up in the registry: neither is a GUID in braces.
    HRESULT result = CO_E_CLASSSTRING;
    if (text && text[0] == u'{') result = ::CLSIDFromString(reinterpret_cast<LPCOLESTR>(text), clsid);
    // On failure ole32 may leave the fields it had parsed.
    if (result != S_OK) *clsid = GUID_NULL;
    return result;
}

int StringFromGUID2(const GUID& guid, char16_t* buffer, int size) noexcept {
    if (!buffer) return 0;
    return ::StringFromGUID2(guid, reinterpret_cast<LPOLESTR>(buffer), size);
}
