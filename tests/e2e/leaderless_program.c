/* A program whose first thread ends while a second one runs on, as a daemon may leave it: /proc
 * then shows the process a zombie ('Z'), lists no descriptor in its own folder and has no
 * executable there, although it runs and holds the streams it was given until it is killed. */
#include <pthread.h>
#include <stddef.h>
#include <unistd.h>

static void* waitToBeKilled(void* unused) {
    (void)unused;
    for (;;) {
        pause();
    }
    return NULL;
}

int main(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, waitToBeKilled, NULL) != 0) {
        return 1;
    }
    pthread_exit(NULL);
}
