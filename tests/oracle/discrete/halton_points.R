# The radical inverse of index in base (the engine's Halton point of that index), for the
# simulators of the oracle scripts here.
radical <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) {
    h <- h + (rest %% base) * f
    rest <- rest %/% base; f <- f / base
  }
  h
}
