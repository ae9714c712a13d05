/* A plug-in whose macroID is no version-4 macro ID (upper-case digits). */
const char* const macroID = "4B7F0C2E9D3A46B8AE0F7A2C4D9B613E";
int g_Errno;
int _macro_main(void* host) { (void)host; return 0; }
