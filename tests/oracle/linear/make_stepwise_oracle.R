# Reference values for REGRESS;Alg=ST (tests/engine/linear/stepwise_test.cpp) on R's swiss data:
# Fertility on the other five variables. Each step is refitted with lm; the deletion test is
# drop1(test = "F") and the entry test add1(test = "F"), against qf(0.95, 1, m) with
# m = n - k - 1 for the k variables included (m = n - p - 1 for the first entry, whose F is
# that of the simple regression). Debian: r-base-core. Run from the source root:
#   Rscript tests/oracle/linear/make_stepwise_oracle.R
out <- "tests/oracle/linear/stepwise_reference.txt"
lines <- c("# written by make_stepwise_oracle.R",
           "# step_s: entered deleted (0 none, else the position among the candidates) k F SSE R2 Cp")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
data(swiss)
write.csv(swiss, "tests/oracle/linear/swiss.csv")
stepwise <- function(forced, key) {
  y <- swiss$Fertility; cand <- names(swiss)[-1]; n <- nrow(swiss); p <- length(cand)
  sst <- sum((y - mean(y))^2)
  s2full <- sum(resid(lm(Fertility ~ ., swiss))^2) / (n - p - 1)
  crit <- function(k) qf(0.95, 1, min(n - k - 1, 32767))
  fit <- function(vars) lm(reformulate(if (length(vars)) vars else "1", "Fertility"), swiss)
  free <- setdiff(cand, forced)
  F1 <- sapply(free, function(v) { r2 <- cor(y, swiss[[v]])^2; (n - 2) * r2 / (1 - r2) })
  inc <- forced; entered <- 0; deleted <- 0
  if (max(F1) >= crit(p)) { inc <- c(inc, free[which.max(F1)]); entered <- match(free[which.max(F1)], cand) }
  for (s in 1:50) {
    m <- fit(inc); k <- length(inc); sse <- sum(resid(m)^2)
    Fs <- ((sst - sse) / k) / (sse / (n - k - 1))
    put(paste0(key, "_step_", s), c(entered, deleted, k, Fs, sse, 1 - sse / sst, sse / s2full + 2 * k - n))
    if (entered == deleted || s == 50 || k == p) break
    entered <- 0; deleted <- 0
    d <- drop1(m, test = "F")
    dfree <- d[rownames(d) %in% setdiff(inc, forced), ]
    if (nrow(dfree) > 0 && min(dfree$`F value`) <= crit(k)) {
      v <- rownames(dfree)[which.min(dfree$`F value`)]
      inc <- setdiff(inc, v); deleted <- match(v, cand)
    }
    out_vars <- setdiff(free, inc)
    if (length(out_vars) > 0) {
      a <- add1(fit(inc), scope = as.formula(paste("~", paste(c(inc, out_vars), collapse = "+"))),
                test = "F")[-1, ]
      if (max(a$`F value`) > crit(length(inc))) {
        v <- rownames(a)[which.max(a$`F value`)]
        inc <- c(inc, v); entered <- match(v, cand)
      }
    }
  }
}
stepwise(character(0), "swiss")
stepwise("Catholic", "swiss_forced")
writeLines(lines, out)
