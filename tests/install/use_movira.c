#include <movira.h>
#include <stdio.h>

int main(void) {
    /* A missing file gives null, closing null is harmless, nothing is
     * copied from no video, the clock runs. */
    void* video = qlOpen(L"/nonexistent/clip.avi");
    qlClose(video);
    unsigned char pixel[3] = {0, 0, 0};
    int copied = qlCopyFrame(video, 0, pixel);
    double t0 = qlGetTime();
    double t1 = qlGetTime();
    if (video != NULL || copied != 0 || t1 < t0) {
        puts("movira misbehaves");
        return 1;
    }
    return 0;
}
