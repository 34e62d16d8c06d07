// Carries the precompiled headers that programs built with the same flags
// reuse; it runs nothing.
int main() { return 0; }
