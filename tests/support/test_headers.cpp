// Owns the precompiled header the test programs share; it tests nothing.
int main() {
    return 0;
}
