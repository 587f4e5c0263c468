# Reference replicate scores of the DEA bootstrap (FRONTIER;DEA;Nbt=), written by this script
# into dea_bootstrap_reference.txt: the first 12 farms of dea_rice.csv, output goutput, inputs
# seed, urea, totlabor, variable returns to scale; unit 5 is treated as a unit whose program
# failed (score 1, never drawn). The draws come from two fixed streams that the C++ test
# reproduces exactly: uniforms u_k = s_k / (2^31 - 1) with s_k = 16807 s_(k-1) mod (2^31 - 1)
# from s_0 = 12345, and normals sqrt(-2 ln u1) cos(2 pi u2) from two consecutive uniforms of
# the same generator started at 67890. For each case (naive or smoothed resampling, input or
# output orientation) both streams restart, and for unit o = 1..12 and replication b = 1..10:
#   1. N indices idx = trunc(u N + 1), redrawn while the unit failed;
#   2. position m: naive: inputs x_m E_m / E_idx, outputs y_m; smoothed: inputs
#      x_idx E_idx / d, outputs y_idx, d a smoothed draw (below), drawn in order m = 1..N;
#   3. the evaluated point: input orientation, smoothed: unit o's own data, naive: position o;
#      output orientation: position o;
#   4. the program (min theta for the point, or max phi for position o) over the pseudo-sample,
#      solved by lpSolve::lp; score theta or 1/phi, 1 when it has no solution.
# A smoothed draw: up to four attempts of { pick idx = trunc(u N + 1) (redrawn while E_idx <= 0),
# t = E_idx + h z, t > 1 reflected to 2 - t, d = mean + (t - mean) / sqrt(1 + h^2 / s2) },
# the first positive d. E are the ordinary scores of the orientation, mean and s2 their moments
# (divisor N), h = 0.9 min(s, (q3 - q1) / 1.34) N^(-1/5) with q1, q3 the sorted scores at
# positions trunc(N/4), trunc(3N/4).
# Run: Rscript tests/oracle/limited/make_dea_bootstrap_oracle.R (from the repository root).
suppressMessages(library(lpSolve))
out_dir <- "tests/oracle/limited"
rice <- read.csv(file.path(out_dir, "dea_rice.csv"))[1:12, ]
X <- as.matrix(rice[, c("seed", "urea", "totlabor")])
Y <- as.matrix(rice[, "goutput", drop = FALSE])
N <- nrow(X); p <- ncol(X); q <- ncol(Y)
failed <- rep(FALSE, N); failed[5] <- TRUE

program <- function(Xt, Yt, px, py, input) {
  if (input) {
    A <- rbind(cbind(t(Xt), -px), cbind(t(Yt), 0), c(rep(1, N), 0))
    rhs <- c(rep(0, p), py, 1)
  } else {
    A <- rbind(cbind(t(Xt), 0), cbind(t(Yt), -py), c(rep(1, N), 0))
    rhs <- c(px, rep(0, q), 1)
  }
  sol <- lp(if (input) "min" else "max", c(rep(0, N), 1), A,
            c(rep("<=", p), rep(">=", q), "="), rhs)
  if (sol$status != 0) return(1)
  if (input) max(sol$objval, 0) else max(1 / sol$objval, 0)
}
scores <- function(input) {
  s <- sapply(seq_len(N), function(o) max(program(X, Y, X[o, ], Y[o, ], input), 1e-4))
  s[failed] <- 1
  s
}

stream <- function(seed) {
  s <- seed
  function() { s <<- (16807 * s) %% 2147483647; s / 2147483647 }
}

lines <- c("# make_dea_bootstrap_oracle.R: replicate scores, unit-major, replications inner")
for (input in c(TRUE, FALSE)) {
  E <- scores(input)
  m <- mean(E); s2 <- sum(E^2) / N - m^2
  sorted <- sort(E)
  r <- (sorted[trunc(0.75 * N)] - sorted[trunc(0.25 * N)]) * 0.7462686567164178
  h <- max(0.9 * min(sqrt(s2), r) * N^(-1 / 5), 1e-5)
  orient <- if (input) "in" else "out"
  lines <- c(lines, paste0(orient, ".theta ", paste(sprintf("%.15g", E), collapse = " ")),
             paste0(orient, ".h ", sprintf("%.15g", h)))
  for (smoothed in c(FALSE, TRUE)) {
    uni <- stream(12345); gen <- stream(67890)
    normal <- function() { u1 <- gen(); u2 <- gen(); sqrt(-2 * log(u1)) * cos(2 * pi * u2) }
    pick <- function() min(trunc(uni() * N + 1), N)
    smooth_draw <- function() {
      for (attempt in 1:4) {
        k <- pick(); while (E[k] <= 0) k <- pick()
        t <- E[k] + h * normal()
        if (t > 1) t <- 2 - t
        d <- m + (t - m) / sqrt(1 + h^2 / s2)
        if (d > 0) return(d)
      }
      stop("no positive smoothed draw")
    }
    out <- numeric(0)
    for (o in seq_len(N)) for (b in 1:10) {
      idx <- integer(N)
      for (j in seq_len(N)) { k <- pick(); while (failed[k]) k <- pick(); idx[j] <- k }
      Xp <- X; Yp <- Y
      for (j in seq_len(N)) {
        if (smoothed) {
          d <- smooth_draw()
          Xp[j, ] <- X[idx[j], ] * E[idx[j]] / d; Yp[j, ] <- Y[idx[j], ]
        } else {
          Xp[j, ] <- X[j, ] * E[j] / E[idx[j]]
        }
      }
      if (input && smoothed) { px <- X[o, ]; py <- Y[o, ] } else { px <- Xp[o, ]; py <- Yp[o, ] }
      out <- c(out, program(Xp, Yp, px, py, input))
    }
    lines <- c(lines, paste0(orient, ".", if (smoothed) "smoothed" else "naive", " ",
                             paste(sprintf("%.12g", out), collapse = " ")))
  }
}
writeLines(lines, file.path(out_dir, "dea_bootstrap_reference.txt"))
