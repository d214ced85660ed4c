/* The public header compiles alone as strict C11. */
#include <movira.h>

int header_check_movira(void);
int header_check_movira(void) { return 0; }
