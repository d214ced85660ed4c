/* The public header compiles alone as strict C11. */
#include <kestrine.h>

int header_check_kestrine(void);
int header_check_kestrine(void) { return 0; }
