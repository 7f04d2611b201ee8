// The front library of the split kit: no code of its own. Every entry point the caller looks
// up through its handle comes from the library it needs, libqxdkcore.so.
