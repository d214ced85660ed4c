/*
 * Smoke test of an installed library: creates a decoder, asks for an encoder with an invalid
 * protocol, and reports the outcome through the exit status.
 */
#include <vantel.h>
#include <stdio.h>

int main(void) {
    zepVideoInfo format = {64, 48, 1, 0};
    void* decoder = zepGetDecoder(ZEP_PROTOCOL_MEMORY, &format);
    /* 0 is none of the protocol values, which start at 1, so the call must return null. */
    void* nothing = zepGetEncoder((zepStreamProtocol)0, &format);
    /* The null test comes first, so && stops before the later calls are handed a null decoder. */
    int ok = decoder != NULL && nothing == NULL && !zepHasNewFrame(decoder) &&
             zepGetRecvWidth(decoder) == 0;
    zepDeleteDecoder(decoder);
    /* Deleting null must return normally, or the program never reaches its exit status. */
    zepDeleteEncoder(NULL);
    if (!ok) puts("vantel misbehaves");
    return ok ? 0 : 1;
}
