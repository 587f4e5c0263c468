# Reference values of the data envelopment analysis (FRONTIER;DEA), written by this script into
# dea_reference.txt with the fixture dea_rice.csv: plm's RiceFarms, the first of each farm's
# six rows (171 units), output goutput, inputs seed, urea, phosph(ate), totlabor, input prices
# pseed, purea, pphosph, wage. Every unit's program is solved exactly by lpSolve::lp on the
# data as they are (no scaling), for the four returns-to-scale settings:
#   input:  min theta  s.t. sum l_j x_kj <= theta x_ko, sum l_j y_j >= y_o, scale row
#   output: max phi    s.t. sum l_j x_kj <= x_ko, sum l_j y_j >= phi y_o, scale row
#   cost:   min sum w_ko q_k s.t. sum l_j x_kj <= q_k, sum l_j y_j >= y_o, scale row
# (scale row: none for CRS, sum l = 1 VRS, <= 1 non-increasing, >= 1 non-decreasing).
# Scores: theta, 1/phi, minimum cost / actual cost, each raised to at least 1e-4.
# Run: Rscript tests/oracle/limited/make_dea_oracle.R (from the repository root).
suppressMessages({library(plm); library(lpSolve)})
out_dir <- "tests/oracle/limited"
data("RiceFarms", package = "plm")
first <- !duplicated(RiceFarms$id)
rice <- RiceFarms[first, c("goutput", "seed", "urea", "phosphate", "totlabor",
                           "pseed", "purea", "pphosph", "wage")]
names(rice)[names(rice) == "phosphate"] <- "phosph"  # names hold 8 characters
rice[] <- lapply(rice, function(v) signif(as.numeric(v), 8))
rownames(rice) <- NULL
write.csv(rice, file.path(out_dir, "dea_rice.csv"))

X <- as.matrix(rice[, c("seed", "urea", "phosph", "totlabor")])
Y <- as.matrix(rice[, "goutput", drop = FALSE])
W <- as.matrix(rice[, c("pseed", "purea", "pphosph", "wage")])
n <- nrow(X); p <- ncol(X); q <- ncol(Y)

scale_rows <- function(rts, nv) {
  row <- c(rep(1, n), rep(0, nv - n))
  switch(rts, crs = NULL, vrs = list(m = row, d = "=", r = 1),
         nrs = list(m = row, d = "<=", r = 1), nds = list(m = row, d = ">=", r = 1))
}
solve_unit <- function(o, rts, kind) {
  if (kind == "cost") {
    nv <- n + p
    obj <- c(rep(0, n), W[o, ])
    A <- rbind(cbind(t(X), -diag(p)), cbind(t(Y), matrix(0, q, p)))
    rhs <- c(rep(0, p), Y[o, ])
  } else if (kind == "in") {
    nv <- n + 1
    obj <- c(rep(0, n), 1)
    A <- rbind(cbind(t(X), -X[o, ]), cbind(t(Y), 0))
    rhs <- c(rep(0, p), Y[o, ])
  } else {
    nv <- n + 1
    obj <- c(rep(0, n), 1)
    A <- rbind(cbind(t(X), 0), cbind(t(Y), -Y[o, ]))
    rhs <- c(X[o, ], rep(0, q))
  }
  dir <- c(rep("<=", p), rep(">=", q))
  s <- scale_rows(rts, nv)
  if (!is.null(s)) { A <- rbind(A, s$m); dir <- c(dir, s$d); rhs <- c(rhs, s$r) }
  sol <- lp(if (kind == "out") "max" else "min", obj, A, dir, rhs)
  stopifnot(sol$status == 0)
  v <- sol$objval
  score <- switch(kind, `in` = v, out = 1 / v, cost = v / sum(W[o, ] * X[o, ]))
  max(score, 1e-4)
}

lines <- c("# make_dea_oracle.R: lpSolve optima of every unit's program, in unit order")
for (rts in c("vrs", "crs", "nrs", "nds")) {
  for (kind in c("in", "out", "cost")) {
    s <- sapply(seq_len(n), solve_unit, rts = rts, kind = kind)
    lines <- c(lines, paste(paste0(rts, ".", kind), paste(sprintf("%.12g", s), collapse = " ")))
  }
}
writeLines(lines, file.path(out_dir, "dea_reference.txt"))
file.copy(file.path(out_dir, "dea_rice.csv"), "examples/data/dea_rice.csv", overwrite = TRUE)
