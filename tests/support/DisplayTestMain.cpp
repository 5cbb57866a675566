// The main of the test programs that show windows: private directories,
// then GTK and libadwaita once a test will really run (listing the tests
// needs no display).

#include "TestSupport.h"

#include <adwaita.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    korvel::test::usePrivateDirectories();
    // GTK names the program in what it records, such as recently used files.
    g_set_application_name("Korvel tests");
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) {
        gtk_init();
        adw_init();
    }
    return RUN_ALL_TESTS();
}
