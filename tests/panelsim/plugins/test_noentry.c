/* A plug-in with a valid macroID but no entry point. */
const char* const macroID = "0b1c2d3e4f5a4b6c8d7e8f9a0b1c2d3e";
int g_Errno;
