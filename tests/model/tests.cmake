# The cells as people name them: the parse, the canonical names, the lists and
# the profiles, on their own.
add_gtest(model_tests model/cell_test.cpp LIBS model)
