# The cells as people name them: the parse, the canonical names, the lists and
# the profiles, on their own.
add_gtest(model_tests model/cell_test.cpp LIBS model)
# Sustained figures: the steady-state rule over rounds, where a write cache
# ran out, and the noise of repeats, on figures made by hand.
add_gtest(sustained_figures_tests model/sustained_test.cpp LIBS model)
