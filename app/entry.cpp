// Process entry. The command-line modes are added as they are built.
int main(int, char**) { return 0; }
