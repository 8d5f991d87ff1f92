// A program file that only carries a version record (tests/common-ui).
int main() { return 0; }
