/* The public header compiles alone as strict C11, and declares each function
 * with exactly the signature callers are built against: a changed parameter
 * or result type makes one of these assignments an error. */
#include <movira.h>

int header_check_movira(void);
int header_check_movira(void) {
    void* (*open)(const wchar_t*) = qlOpen;
    void (*close)(void*) = qlClose;
    unsigned int (*width)(void*) = qlGetWidth;
    unsigned int (*height)(void*) = qlGetHeight;
    unsigned char* (*frame)(void*) = qlGetFrame;
    unsigned int (*count)(void*) = qlGetFrameCount;
    unsigned int (*byteSize)(void*) = qlGetFrameByteSize;
    double (*rate)(void*) = qlGetFrameRate;
    int (*aspect)(void*, unsigned int*, unsigned int*) = qlGetPixelAspect;
    void (*position)(void*, unsigned int) = qlSetPositionFrame;
    double (*time)(void) = qlGetTime;
    return open && close && width && height && frame && count && byteSize && rate && aspect &&
           position && time;
}
