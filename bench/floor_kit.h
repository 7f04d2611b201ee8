/*
 * What the floor programs share: the least a kit caller does around its command. Reads the
 * installation folder and KIT_CALLER_KEY, builds the caller token, loads the command kit and
 * initialises it as qx-tools does (same parameters); floor_kit_close uninitialises and unloads.
 * No logging, no JSON library. Link with -ldl -lcrypto.
 */
#ifndef QX_BENCH_FLOOR_KIT_H
#define QX_BENCH_FLOOR_KIT_H

#include <dlfcn.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define CONFIG_DIR "/etc/endpoint-security/endpoint/"

typedef int (*DoInitializeFn)(const char*, void*);
typedef int (*DoUnitializeFn)(void);

struct FloorKit {
    void* library;
    DoUnitializeFn doUnitialize;
    int initialized;
};

/* The rest of the first line of `path` that begins with `key`, newline removed. */
static int readSetting(const char* path, const char* key, char* value, size_t size) {
    FILE* file = fopen(path, "r");
    char line[4096];
    int found = 0;
    if (!file) return 0;
    while (!found && fgets(line, sizeof line, file)) {
        if (strncmp(line, key, strlen(key)) == 0) {
            snprintf(value, size, "%s", line + strlen(key));
            value[strcspn(value, "\r\n")] = '\0';
            found = 1;
        }
    }
    fclose(file);
    return found;
}

/* Base64 of the decimal time, zero-padded to 16 bytes, enciphered with AES-256-ECB. */
static int buildToken(const char* key, char* token, size_t size) {
    unsigned char plain[16] = {0};
    unsigned char cipher[32];
    int length = 0;
    int ok;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    snprintf((char*)plain, sizeof plain, "%ld", (long)time(NULL));
    ok = context &&
         EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), NULL, (const unsigned char*)key, NULL) ==
             1 &&
         EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
         EVP_EncryptUpdate(context, cipher, &length, plain, sizeof plain) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok || size < 4 * ((size_t)length + 2) / 3 + 1) return 0;
    EVP_EncodeBlock((unsigned char*)token, cipher, length);
    return 1;
}

/* Loads and initialises the kit; 0 when the settings or the library are missing. */
static int floor_kit_open(struct FloorKit* kit) {
    char installDir[4096], key[256], token[128], parameters[8192];
    DoInitializeFn doInitialize;

    memset(kit, 0, sizeof *kit);
    if (!readSetting(CONFIG_DIR "deploy.conf", "INSTALL_DIR=", installDir, sizeof installDir) ||
        !readSetting(CONFIG_DIR "qx-tools.conf", "KIT_CALLER_KEY=", key, sizeof key) ||
        strlen(key) != 32 || !buildToken(key, token, sizeof token)) {
        return 0;
    }
    strncat(installDir, "lib/libqxdk.so", sizeof installDir - strlen(installDir) - 1);
    kit->library = dlopen(installDir, RTLD_LAZY);
    if (!kit->library) return 0;
    doInitialize = (DoInitializeFn)dlsym(kit->library, "DoInitialize");
    kit->doUnitialize = (DoUnitializeFn)dlsym(kit->library, "DoUnitialize");
    snprintf(
        parameters, sizeof parameters,
        "{\n    \"ACTIVATE_CONSOLE_TRACING\": false,\n    \"ACTIVATE_EXTERNAL_TRACING\": false,\n"
        "    \"ACTIVATE_FILE_TRACING\": false,\n    \"ACTIVATE_INTERNAL_TRACING\": false,\n"
        "    \"CLIENT\": \"Quillgate_Tools\",\n    \"CLIENT_INITIALIZE_LOG4CPLUS\": true,\n"
        "    \"FILE_TRACING_PATH\": \"log/qx-tool-support.log\",\n    \"SECRET\": \"%s\"\n}",
        token);
    memset(key, 0, sizeof key);
    kit->initialized = doInitialize && kit->doUnitialize && doInitialize(parameters, NULL) == 0;
    return 1;
}

static void floor_kit_close(struct FloorKit* kit) {
    if (kit->initialized) kit->doUnitialize();
    if (kit->library) dlclose(kit->library);
}

#endif
