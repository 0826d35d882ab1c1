// A small real executable sent as the new host in self-update tests; it
// ends with 42 so a test can tell it is the one installed.
int main() { return 42; }
