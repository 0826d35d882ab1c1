// Writes through a null pointer: the runner must let it end at once.
int main() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
