// The self-contained installer's answer to every request to load a shared object:
// no. The static link routes newt's dl calls and the C library's own loading of
// character-set conversion modules here (--wrap), so the executable never maps a
// library of the machine it runs on, which belongs to another C library.

extern "C" {

// newt asks for its BiDi library before drawing each text; without it every text is
// drawn in its logical order, the order of every language we ship.
void* __wrap_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }

char* __wrap_dlerror() {
    static char message[] = "this executable loads no shared objects";
    return message;
}

void* __wrap_dlsym(void* /*handle*/, const char* /*name*/) { return nullptr; }

int __wrap_dlclose(void* /*handle*/) { return -1; }

// The C library loads a conversion module for a character set other than UTF-8 and
// ASCII (both built in); refused, it converts characters as in the C locale and
// uses no translation it cannot convert, so such a locale shows the English texts.
void* __wrap___libc_dlopen_mode(const char* /*file*/, int /*mode*/) { return nullptr; }
}
