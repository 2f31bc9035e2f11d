// Links the image variant without the power service but not the stand-in that defines what it imports.
int main() {
    return 0;
}
