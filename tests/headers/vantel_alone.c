/* The public header compiles alone as strict C11. */
#include <vantel.h>

int header_check_vantel(void);
int header_check_vantel(void) { return 0; }
