# Two sample designs for a model's per-observation scores J (rows in data order, columns the
# reported parameters) and its covariance V, sourced by the limited family's oracle scripts.
#   <key>.scattered.V: clusters cid = (row - 1) mod 7 (scattered over the rows), the sandwich
#     of sandwich::vcovCL (HC1: G/(G - 1) and (N - 1)/(N - K)) over an object whose estfun is
#     J and whose bread is N V.
#   <key>.strata.V: clusters of `size` rows in order, strata h = (row - 1) %/% block, 400
#     clusters in each stratum's population: survey::svyrecvar of the influence rows J V
#     (centred within strata, n_h/(n_h - 1), 1 - n_h/400), times (N - 1)/(N - K).
# The engine's commands: ;Cluster=cid and ;Cluster=size;Stratum=h;FPC=400.
suppressMessages({library(sandwich); library(survey)})
estfun.fixedscores <- function(x, ...) x$J
bread.fixedscores <- function(x, ...) x$V * nrow(x$J)
design_covariances <- function(key, J, V, size = 3, block = 300) {
  N <- nrow(J); K <- ncol(J); row <- seq_len(N)
  obj <- structure(list(J = J, V = V), class = "fixedscores")
  put(paste0(key, ".scattered.V"),
      vcovCL(obj, cluster = (row - 1) %% 7, type = "HC1", cadjust = TRUE))
  d <- data.frame(cl = (row - 1) %/% size, h = (row - 1) %/% block, pop = 400)
  des <- svydesign(ids = ~cl, strata = ~h, fpc = ~pop, data = d)
  put(paste0(key, ".strata.V"),
      svyrecvar(J %*% V, des$cluster, des$strata, des$fpc) * (N - 1) / (N - K))
}
