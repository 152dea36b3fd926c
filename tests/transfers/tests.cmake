# The queue of transfers in flight, on the real ring and a real file.
add_gtest(queued_transfers_tests transfers/queued_transfers_test.cpp LIBS transfers runtime)
