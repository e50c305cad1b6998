// The program's entry: everything happens in app_main.

#include "app/run.hpp"

int main(int argc, char** argv) {
    return olix::app_main(argc, argv);
}
