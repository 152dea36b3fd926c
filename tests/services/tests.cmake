add_gtest(services_tests
  services/clock_random_test.cpp
  LIBS services)
