// morrowset-device: the device tool.
int main() { return 0; }
