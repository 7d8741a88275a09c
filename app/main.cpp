// The program's entry point: the start-up of the modules, in the order they depend on
// each other.
int main() { return 0; }
