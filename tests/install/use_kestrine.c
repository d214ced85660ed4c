#include <kestrine.h>
#include <stdio.h>

int main(void) {
    /* A store that does not exist yet opens empty and maps phase straight through. */
    void* store = tbOpen(L"/nonexistent-dir/never-saved.xml", 25.0, 100);
    if (store == NULL) {
        puts("kestrine: open failed");
        return 1;
    }
    double pos = tbGetCurrentPos(store, 0.25);
    int ok = tbGetCurrentSeqData(store) != NULL && pos > 0.2499 && pos < 0.2501;
    tbClose(store);
    return ok ? 0 : 1;
}
