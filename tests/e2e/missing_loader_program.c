/* A program the kernel cannot start although it exists: it is linked to name a loader
 * (PT_INTERP) that no system has. Never runs. */
int main(void) { return 0; }
