// The memory-map file, then the register address table built from it.
#include "FuzzSupport.h"
#include "MemoryMap.h"
#include "RegisterAddresses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::app();
    TMemoryMap map;
    map.LoadFromBytes(Fuzz::bytes(data, size));
    if (map.isLoaded()) {
        TRegisterAddressTable adr;
        adr.LookupRegisterAddresses(map);
        adr.LookupIdentification(map);
    }
    return 0;
}
