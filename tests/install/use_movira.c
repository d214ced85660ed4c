#include <movira.h>
#include <stdio.h>

int main(void) {
    /* A missing file gives null, closing null is harmless, the clock runs. */
    void* video = qlOpen(L"/nonexistent/clip.avi");
    qlClose(video);
    double t0 = qlGetTime();
    double t1 = qlGetTime();
    if (video != NULL || t1 < t0) {
        puts("movira misbehaves");
        return 1;
    }
    return 0;
}
